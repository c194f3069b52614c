{{ config(materialized='table') }}
select
    c.customer_id,
    c.customer_name,
    cc.name as country,
    count(o.order_id) as order_count,
    sum(o.amount) as lifetime_value
from {{ ref('stg_customers') }} as c
left join {{ ref('orders') }} as o on o.customer_id = c.customer_id
left join {{ ref('country_codes') }} as cc on cc.code = c.country_code
group by 1, 2, 3
