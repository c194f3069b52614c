select
    id as order_id,
    customer_id,
    status,
    ordered_at
from {{ source('raw', 'orders') }}
